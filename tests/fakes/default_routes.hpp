#pragma once
// The routes every fake starts with (and gets back on reset()), one function per service.

namespace korvanta::fakes {

class FakeServices;

void install_default_routes(FakeServices& fakes);

// The version manifest, the 26.2 version file and a "26.3" derived from it (mojang_routes.cpp).
void add_mojang_routes(FakeServices& fakes);

}  // namespace korvanta::fakes
