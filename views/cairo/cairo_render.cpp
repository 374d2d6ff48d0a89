// Off-screen rendering: the stage drawn into a Cairo image surface exactly as
// the window shows a freshly opened document (its theme and flags, the whole
// design fitted), and the PNG coding the tests and `toothwright render` use.
#include <cairo.h>
#include <cstring>

#include "mechanics/kinematics.h"
#include "views/cairo/cairo_canvas.h"
#include "views/scene.h"

namespace tw::views {

namespace mech = tw::mechanics;

namespace {

// Cairo holds premultiplied native-endian ARGB; images hold straight RGBA bytes.
Image fromSurface(cairo_surface_t* surface) {
    // Cairo may still hold drawing it has not written to memory, so the flush must come before the
    // pixel pointer is read.
    cairo_surface_flush(surface);
    Image img;
    img.width = cairo_image_surface_get_width(surface);
    img.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    img.rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint32_t px;
            // Copying a whole 32-bit word keeps the shifts below right on either byte order. Rows
            // are found by stride, which may exceed width * 4.
            std::memcpy(&px, data + y * stride + x * 4, 4);
            const unsigned a = px >> 24;
            unsigned c[3] = {(px >> 16) & 0xff, (px >> 8) & 0xff, px & 0xff};
            unsigned char* out = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
            // Undoes the premultiplication, rounding to nearest: a stored 64 under alpha 128 gives
            // (64 * 255 + 64) / 128 = 128. Alpha 0 yields black instead of a division by zero, and
            // the cap keeps a channel larger than its alpha within a byte.
            for (int k = 0; k < 3; ++k)
                out[k] =
                    static_cast<unsigned char>(a ? std::min(255u, (c[k] * 255 + a / 2) / a) : 0);
            out[3] = static_cast<unsigned char>(a);
        }
    return img;
}

// The inverse of fromSurface; the caller owns the surface returned and must destroy it.
cairo_surface_t* toSurface(const Image& img) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const unsigned char* in = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
            const unsigned a = in[3];
            // Premultiplies with rounding, so no channel exceeds its alpha: 128 under alpha 128
            // becomes 16511 / 255 = 64. Faint pixels lose colour for good: under alpha 1, 100
            // becomes 0 and 200 becomes 1, which fromSurface reads back as 255.
            const std::uint32_t px = (a << 24) | (((in[0] * a + 127) / 255) << 16) |
                                     (((in[1] * a + 127) / 255) << 8) | ((in[2] * a + 127) / 255);
            std::memcpy(data + y * stride + x * 4, &px, 4);
        }
    // Cairo must be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Cairo hands over the PNG in pieces, in order; `closure` is the std::string that gathers them.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The read position within PNG bytes held by reference, so the string must outlive the reader.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // `at` moves only after this check and so never passes the size, which keeps the unsigned
    // subtraction from wrapping. A truncated file fails here.
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Largest picture rendered: beyond it the image alone would take gigabytes.
constexpr int kMaxSide = 16384;

}  // namespace

ImageCanvas::ImageCanvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)),
      canvas_(std::make_unique<CairoCanvas>(cr_, width, height)) {}

// The canvas goes first because its destructor still draws what was deferred, and needs the
// context alive for that.
ImageCanvas::~ImageCanvas() {
    canvas_.reset();
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

Image ImageCanvas::image() const {
    // Deferred drawings reach the pixels only here; without it the copy could miss the latest
    // ones.
    canvas_->finish();
    return fromSurface(surface_);
}

Image renderImage(const model::Document& source, const RenderOptions& options) {
    // A copy, so that the selection override leaves the caller's document alone.
    model::Document doc = source;
    if (options.select) doc.selectedId = *options.select;
    // A width of 0 becomes 1 and one of 20000 becomes 16384.
    const int W = std::clamp(options.width, 1, kMaxSide),
              H = std::clamp(options.height, 1, kMaxSide);

    mech::GeometryCache cache;
    const mech::Geo geo = mech::computeLayout(doc, cache);
    const mech::Kin kin = mech::placeObjects(doc, geo);
    std::vector<double> thetas;
    // Covers the whole pose time in one call, starting from an empty list of angles.
    mech::advanceDrives(doc, thetas, options.time, 1);

    ViewFrame frame;
    frame.setSurfaceSize(W, H);
    frame.setUnitSystem(doc.settings.unitSystem == model::UnitSystem::Imperial);
    // With no bounds to fit, the frame keeps the view it already has.
    if (auto bounds = designBounds(geo, kin)) frame.setView(*bounds, false);

    Scene scene;
    scene.setFlags(viewFlags(doc.settings));
    const DisplayContext ctx = displayContext(doc.settings);
    scene.sync(doc, geo, kin, ctx);
    // Takes the scale from `frame`, so the surface size and fitted view have to be set before
    // this.
    scene.frame(doc, geo, kin, thetas, ctx, frame.pxPerUnit());

    ImageCanvas image(W, H);
    scene.draw(image.canvas(), stageView(frame, W, H));
    return image.image();
}

// Colour under alpha 0 is not preserved: premultiplying turns it to black before the PNG is
// written.
std::string encodePng(const Image& image) {
    cairo_surface_t* surface = toSurface(image);
    std::string out;
    cairo_surface_write_to_png_stream(surface, appendBytes, &out);
    cairo_surface_destroy(surface);
    return out;
}

std::string renderPng(const model::Document& doc, const RenderOptions& options) {
    return encodePng(renderImage(doc, options));
}

Result<Image> decodePng(const std::string& bytes) {
    Reader reader{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // On failure Cairo returns a surface carrying an error status, not null, including when
    // readBytes reports an error; it is destroyed like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Error{"not a PNG picture"};
    }
    // Bring any stored format to ARGB32 by painting it.
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Copies the pixels out, so both surfaces can be released before returning.
    Image img = fromSurface(argb);
    cairo_surface_destroy(argb);
    cairo_surface_destroy(surface);
    return img;
}

}  // namespace tw::views
