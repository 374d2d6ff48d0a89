// Screenshots as the window scripts save them: binary PPM (P6, 8 bits a
// channel) read into plain RGB rows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tw::testing {

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> px;  // 3 bytes a pixel
    const unsigned char* at(int x, int y) const {
        return px.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

/// The picture in `path`, or an empty one when it is not an 8-bit P6 file.
inline Rgb readPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Rgb img;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || img.width <= 0 || img.height <= 0) return {};
    img.px.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    in.read(reinterpret_cast<char*>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
    return in ? img : Rgb{};
}

}  // namespace tw::testing
