#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Rewrites the import address table of a loaded module: every imported
// function whose name is a key of `replacements` is pointed at its value.
// Returns the "DLL!function" names of the imports that had no replacement.
std::vector<std::string> RedirectImports(HMODULE module,
                                         const std::map<std::string, void *> &replacements);
