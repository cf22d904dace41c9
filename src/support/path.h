#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

// Turns outside text into a path: every backslash becomes "/", so paths
// written for Windows work here.
boost::filesystem::path TextToPath(const std::string& text);

// Joins a name to a path: "/" is inserted only when the path is not empty,
// does not already end in "/" or ":", and the name does not begin with "/" or
// a backslash. Backslashes in the name become "/".
boost::filesystem::path AppendToPath(const boost::filesystem::path& base, const std::string& name);

// The last name of the path, trailing separators ignored: "Maps/My.SC2Map/"
// gives "My.SC2Map"; a bare root gives the empty text.
std::string LastNameComponent(const boost::filesystem::path& path);

// The extension of a name: from its last "." to its end, empty when the name
// holds no ".". Extension tests compare it exactly, case included.
std::string ExtensionOf(const std::string& name);
