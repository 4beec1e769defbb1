#pragma once
// Reading a listing statement's select list; kept apart from the windows so it can be fuzzed.
#include <string>
#include <vector>

// The column names a search compares, read from a listing statement's select list.
std::vector<std::string> GetSearchColumns(const std::string& sql);
