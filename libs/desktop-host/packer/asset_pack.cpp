// zorvek-asset-pack DIST_DIR OUT_CPP OUT_HPP FUNCTION
//
// Packs every regular file under DIST_DIR into a C++ source file holding one raw brotli stream per file
// (the largest window and the best quality, since packing happens once per build and the program then
// carries the bytes), and a header that declares the table's accessor
// `const zorvek::host::AssetTable& zorvek::embedded::FUNCTION();`. Keys are the files' paths below
// DIST_DIR with "/" separators and a leading "/", in byte order. The outputs are replaced only when their
// text changes, so an unchanged page does not rebuild what includes the header.

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
    std::string key;
    std::size_t content_size = 0;
    std::string compressed;
};

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool compress(const std::string& content, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
    if (size == 0) {
        size = content.size() + 1024;
    }
    out.resize(size);
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_TRUE) {
        return false;
    }
    out.resize(size);
    return true;
}

bool valid_function_name(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A C++ string literal for a key: printable ASCII as it is, everything else as octal escapes.
std::string key_literal(const std::string& key) {
    std::string out = "\"";
    for (const unsigned char c : key) {
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        }
    }
    return out + "\"";
}

bool write_if_changed(const fs::path& path, const std::string& text) {
    std::string existing;
    if (read_file(path, existing) && existing == text) {
        return true;
    }
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: zorvek-asset-pack DIST_DIR OUT_CPP OUT_HPP FUNCTION\n";
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path out_cpp = argv[2];
    const fs::path out_hpp = argv[3];
    const std::string function = argv[4];
    if (!valid_function_name(function)) {
        std::cerr << "zorvek-asset-pack: not a C++ identifier: " << function << "\n";
        return 2;
    }

    std::error_code error;
    if (!fs::is_directory(dist, error)) {
        std::cerr << "zorvek-asset-pack: not a folder: " << dist.string() << "\n";
        return 1;
    }
    std::vector<PackedFile> files;
    for (fs::recursive_directory_iterator it(dist, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        PackedFile file;
        file.key = "/" + it->path().lexically_relative(dist).generic_string();
        std::string content;
        if (!read_file(it->path(), content)) {
            std::cerr << "zorvek-asset-pack: cannot read " << it->path().string() << "\n";
            return 1;
        }
        file.content_size = content.size();
        if (!compress(content, file.compressed)) {
            std::cerr << "zorvek-asset-pack: brotli failed on " << it->path().string() << "\n";
            return 1;
        }
        files.push_back(std::move(file));
    }
    if (error) {
        std::cerr << "zorvek-asset-pack: cannot list " << dist.string() << ": " << error.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });

    const std::string header_name = out_hpp.filename().string();
    std::ostringstream hpp;
    hpp << "// Generated by zorvek-asset-pack; do not edit.\n#pragma once\n\n"
        << "#include \"zorvek/host/asset_table.hpp\"\n\n"
        << "namespace zorvek::embedded {\n\n"
        << "const zorvek::host::AssetTable& " << function << "();\n\n"
        << "}  // namespace zorvek::embedded\n";

    std::ostringstream cpp;
    cpp << "// Generated by zorvek-asset-pack from " << dist.filename().string() << "; do not edit.\n"
        << "#include \"" << header_name << "\"\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        cpp << "// " << files[i].key << ": " << files[i].content_size << " bytes, " << files[i].compressed.size()
            << " stored\nconst unsigned char kStream" << i << "[] = {";
        for (std::size_t b = 0; b < files[i].compressed.size(); ++b) {
            cpp << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(files[i].compressed[b]))
                << ',';
        }
        cpp << "\n};\n\n";
    }
    cpp << "const zorvek::host::EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        cpp << "    {" << key_literal(files[i].key) << ", kStream" << i << ", sizeof kStream" << i << ", "
            << files[i].content_size << "},\n";
    }
    if (files.empty()) {
        cpp << "    {\"\", nullptr, 0, 0},\n";
    }
    cpp << "};\n\n}  // namespace\n\nnamespace zorvek::embedded {\n\n"
        << "const zorvek::host::AssetTable& " << function << "() {\n"
        << "    static const zorvek::host::AssetTable table{std::span<const zorvek::host::EmbeddedAsset>(kAssets, "
        << files.size() << ")};\n    return table;\n}\n\n}  // namespace zorvek::embedded\n";

    if (!write_if_changed(out_hpp, hpp.str()) || !write_if_changed(out_cpp, cpp.str())) {
        std::cerr << "zorvek-asset-pack: cannot write the outputs\n";
        return 1;
    }
    std::cout << "zorvek-asset-pack: " << files.size() << " files from " << dist.string() << "\n";
    return 0;
}
