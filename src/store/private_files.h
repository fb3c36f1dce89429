#pragma once
// The data folder holds the person's recordings, texts, settings and keys:
// it and everything in it belongs to the person alone (folders 0700, files
// 0600).
#include <filesystem>

namespace plappino::store {

// Every file and folder this process creates from now on is private (a
// file-creation mask of 077): the record writers, the recording thread, the
// converter and any library writing on the program's behalf inherit it. The
// programs it starts get the person's own mask back.
void keep_new_files_private();

// Takes the permissions of group and others off the data folder and off
// everything in it, as a folder written by an earlier version may carry
// them. One walk; symbolic links are neither followed nor changed, and an
// entry that cannot be changed is left as it is.
void tighten_data_folder(const std::filesystem::path& data_folder);

}  // namespace plappino::store
