#pragma once

// Makes sure "Output" exists and deletes the ".xml" files directly inside it.
bool ClearOutputDirectory();
