#pragma once

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

// The status of the path, following links; a path that leads nowhere is no
// error, just a file that does not exist.
boost::filesystem::file_status StatusOf(const boost::filesystem::path& path, boost::system::error_code& error);
