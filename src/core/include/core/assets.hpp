// Where the programs find their assets, and the copy of the legal files next
// to every CSV set.
#pragma once

#include <filesystem>
#include <string_view>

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

/// Copies the files of assets/legal into `set_dir` and those of
/// assets/legal/documents into `documents_dir`, both new folders of a staged
/// set (nothing is overwritten, no link followed). Errors name the file in
/// German.
void copy_assets_into(const std::filesystem::path& set_dir, const std::filesystem::path& documents_dir);

/// Whether a file of that name is copied from assets/legal (index.xml, the DTD).
bool is_asset_file_name(std::string_view name);
/// Whether a file of that name is copied from assets/legal/documents.
bool is_document_file_name(std::string_view name);

}  // namespace kfk
