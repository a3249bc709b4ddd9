#pragma once
// Finding or provisioning a Java runtime of a required major version.

#include <cstdint>
#include <optional>
#include <string>

#include "common/app.hpp"
#include "common/log_events.hpp"
#include "common/paths.hpp"
#include "common/runtime.hpp"

namespace korvanta {

// The Java executable to start: the Settings path (a relative one made absolute against the working
// folder, so it names the same file wherever Java starts), a bin/java below {data}/java/{major},
// or "java".
Task<Result<std::string>> ensure_java(App& app, std::uint32_t required, std::string settings_path, LogSink log);

// The major version a Java reports on stderr for "-version"; none when it does not start or answer.
Task<std::optional<std::uint32_t>> java_major_version(std::string executable);

// java_major_version, given again without starting Java while the file it starts stays unchanged,
// when that file is a runtime's own Java launcher. Anything else (a version manager's shim, a
// script) is asked every time: what it starts may change while it does not.
Task<std::optional<std::uint32_t>> remembered_java_major_version(std::string executable);

// The major version in a "-version" answer.
std::optional<std::uint32_t> parse_java_major_version(std::string_view version_output);

std::optional<Path> find_java_exe(const Path& folder);

// Unpacks a ZIP or tar.gz archive into `folder`, refusing entries and links that leave it, also
// through chains of links. It unpacks into a staging folder of this copy's own beside `folder` and
// moves each top-level entry in with one rename only when whole; one that another copy of the
// program put there first is kept. A failure leaves `folder` as it was and keeps the archive.
Task<Result<>> extract_java_archive(Path archive, Path folder);

}  // namespace korvanta
