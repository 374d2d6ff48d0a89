// DXF R12 (AC1009) ASCII text as the drawing and the cut sheets write it: code
// and value pairs, polylines and lines in a scale (1 for millimetres, 1/25.4 for
// inches), and the sections every file opens and closes with.
#pragma once

#include <string>
#include <vector>

#include "geometry/path.h"

namespace tw::output {

/// AutoCAD colour numbers the files use.
inline constexpr int kDxfRed = 1, kDxfGreen = 3, kDxfBlue = 5, kDxfWhite = 7, kDxfGrey = 8;

struct DxfLayer {
    std::string name;
    int colour;
};

class DxfText {
  public:
    /// `k` scales millimetres into the file's unit.
    explicit DxfText(double k) : k_(k) {}

    void pair(int code, const std::string& value);
    void pair(int code, int value) { pair(code, std::to_string(value)); }
    /// A length in millimetres as the file writes it, in the file's unit.
    std::string num(double mm) const;

    /// A polyline on `layer`, every point moved up by `dy` millimetres.
    void polyline(const std::string& layer, const geometry::Polyline& pts, bool closed,
                  double dy = 0);
    /// A line from `from` to `to` on `layer`, moved up by `dy` millimetres.
    void line(const std::string& layer, geometry::Point from, geometry::Point to, double dy = 0);
    /// A circle on `layer`.
    void circle(const std::string& layer, geometry::Point centre, double r);

    /// Everything before the entities: the header with the drawing's extent (in
    /// millimetres) and unit, the line type and `layers` tables (the first of
    /// them the default layer "0"), no blocks, and the opening of the entities.
    void begin(geometry::Point min, geometry::Point max, bool imperial,
               const std::vector<DxfLayer>& layers);
    /// Closes the entities and the file.
    void end();

    std::string take() { return std::move(out_); }

  private:
    double k_;
    std::string out_;
};

}  // namespace tw::output
