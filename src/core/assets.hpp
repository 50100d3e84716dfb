// Where the programs find their assets, and the copy of the legal files next
// to every CSV set.
#pragma once

#include <filesystem>

namespace kfk {

/// The folder that holds the program and its "assets" folder: the folder of
/// the running executable, or, in an installed tree, the package's share
/// folder beside it (../share/korvant-fiskal-konverter).
std::filesystem::path application_dir();
/// application_dir() / "assets".
std::filesystem::path asset_dir();
/// Lets a program or test point at another asset base (the folder that holds "assets").
void set_application_dir(std::filesystem::path dir);

/// Creates "Dokumente" beside the output folder, copies the files that lie
/// directly in assets/legal into the output folder and those of
/// assets/legal/documents into "Dokumente", overwriting. Throws
/// std::filesystem::filesystem_error (or std::runtime_error for a missing
/// assets folder) when that fails.
void copy_assets_to_output(const std::filesystem::path& output_dir);

}  // namespace kfk
