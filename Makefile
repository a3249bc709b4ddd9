# make run: install what is missing, build the page and the host, start the launcher.
# make test: the same set-up, then every test (host, page, real window).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/korvanta

test: build
	scripts/run-tests $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
