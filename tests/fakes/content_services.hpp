#pragma once
// Modrinth and CurseForge as the fake serves them, in the shapes their public API documentation
// gives (Modrinth's OpenAPI: the version list of /v2/project/{id}/version; CurseForge's REST API:
// the file list of /v1/mods/{id}/files and the answer of /v1/mods/search). File downloads are
// served by the same fake, so the URLs in the answers lead back to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace korvanta::fakes {

class FakeServices;

// A dependency of a Modrinth version; `project_id` null when none is given.
Json modrinth_dependency(const Json& project_id, const std::string& type = "required");
// One entry of a version's "files": the bytes are served and hashed; `url` null leaves it out.
struct ModrinthFile {
  std::string filename;
  std::string bytes;
  bool primary = true;
  bool with_url = true;
};
// Serves the bytes of each file and returns the version object that lists them.
Json modrinth_version(FakeServices& fakes, const std::string& project_id, const std::vector<ModrinthFile>& files,
                      const Json& dependencies = Json::array());
// Answers /v2/project/{project_id}/version with the versions, newest first.
void serve_modrinth_versions(FakeServices& fakes, const std::string& project_id, const Json& versions);
// A project with one version holding one primary file.
void serve_modrinth_project(FakeServices& fakes, const std::string& project_id, const std::string& filename,
                            const std::string& bytes, const Json& dependencies = Json::array());

// A dependency of a CurseForge file (relationType 3 is "required").
Json curseforge_dependency(const Json& mod_id, int relation_type = 3);
// A CurseForge file object; serves the bytes unless `downloadable` is false (then downloadUrl is null).
// Its downloadUrl ends with the file name unescaped, as CurseForge's do, blanks included.
Json curseforge_file(FakeServices& fakes, std::uint64_t mod_id, const std::string& file_name, const std::string& bytes,
                     const Json& dependencies = Json::array(), bool downloadable = true);
// {"data": [...], "pagination": {...}}, the envelope of CurseForge's list answers.
Json curseforge_list(const Json& data);
// Answers /v1/mods/{mod_id}/files with the files.
void serve_curseforge_files(FakeServices& fakes, std::uint64_t mod_id, const Json& files);
void serve_curseforge_mod(FakeServices& fakes, std::uint64_t mod_id, const std::string& file_name,
                          const std::string& bytes, const Json& dependencies = Json::array());
// A mod of a search answer.
Json curseforge_mod(std::uint64_t id, const std::string& name);

}  // namespace korvanta::fakes
