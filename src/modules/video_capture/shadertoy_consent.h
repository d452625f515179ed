#pragma once
// The Shadertoy shader ids whose downloaded code the user let run on this machine: a project that
// names an id downloads and runs nothing until the user pressed "Load Shadertoy Shader" for that
// id here once. The list is the user's, not the project's, so a project from elsewhere cannot
// bring its own consent: it lives in the per-user data folder ("shadertoy_confirmed.json").
//
// Any thread; the file is read at each question and replaced whole at each change.

#include <string>

namespace Mirn {

// <per-user data folder>/shadertoy_confirmed.json
std::string default_shadertoy_consent_file();

// Whether the id is on the list in `file` (a missing or unreadable list holds nothing).
bool shadertoy_id_confirmed(const std::string& file, const std::string& id);
// Puts the id on the list; false (logged) when the list cannot be written.
bool confirm_shadertoy_id(const std::string& file, const std::string& id);

}  // namespace Mirn
