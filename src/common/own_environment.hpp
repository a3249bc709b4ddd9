#pragma once
// Variables the program sets in its own environment for its own sake (the web view reads some of
// its choices only from there). The programs it starts get the environment as the user had it.

#include <string>
#include <vector>

namespace korvanta {

// Sets `name` for this process unless the user already set it (their value stands, and children
// inherit it as theirs), and keeps the program's own value from every child. Call it before any
// thread starts.
void set_own_environment_variable(const std::string& name, const std::string& value);

// The names that hold the program's own values, to leave out of an environment a child gets.
std::vector<std::string> own_environment_variables();

// The environment for a child: this process's entries less the program's own, ending with null.
// The pointers stay valid until the process's environment is next changed.
std::vector<char*> child_environment();

}  // namespace korvanta
