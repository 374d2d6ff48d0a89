// The 3MF package of placed bodies, written by the engine: the model's XML with
// the shortest numbers that read back as the same single-precision values, the
// package's content types and relationship, in a ZIP container. The model is
// deflated at libdeflate's fastest level, which packs it smaller than zlib's
// fastest in under half the time (BM_PackTrainModel); the small parts are stored.
#include <libdeflate.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "output/exchange.h"
#include "output/mesh.h"

namespace tw::output {

namespace {

constexpr std::string_view kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"model\" "
    "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/></Types>\n";

constexpr std::string_view kRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";

constexpr std::string_view kModelPath = "3D/3dmodel.model";

// The longest vertex and triangle lines: three floats of at most 15
// characters, or three indices of at most 10 digits, with their markup.
constexpr std::size_t kVertexLine = 24 + 3 * 15;
constexpr std::size_t kTriangleLine = 32 + 3 * 10;

char* put(char* at, std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// A buffer left uninitialised, so that only the pages written are ever
// touched: the bound it is sized by is about twice what is written.
struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// The model's XML, written straight into one buffer sized for the longest
// lines.
Buffer modelXml(const std::vector<Body>& bodies, bool imperial) {
    const double k = imperial ? 1 / 25.4 : 1;
    std::vector<std::string> names;
    std::size_t size = 1024;
    for (const Body& b : bodies) {
        names.push_back(xmlEscaped(b.name));
        size += 256 + names.back().size() + b.positions.size() * kVertexLine +
                b.triangles.size() * kTriangleLine;
    }
    Buffer xml{std::unique_ptr<char[]>(new char[size]), 0};
    char* at = xml.bytes.get();
    at = put(at, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"");
    at = put(at, imperial ? "inch" : "millimeter");
    at = put(at,
             "\" xml:lang=\"en-US\" "
             "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
             "<resources>\n");
    const auto number = [&](float v) {
        if (v == 0) v = 0;  // no "-0"
        at = std::to_chars(at, at + 15, v).ptr;
    };
    const auto index = [&](std::uint64_t v) { at = std::to_chars(at, at + 20, v).ptr; };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        at = put(at, "<object id=\"");
        index(i + 1);
        at = put(at, "\" name=\"");
        at = put(at, names[i]);
        at = put(at, "\" type=\"model\">\n<mesh>\n<vertices>\n");
        for (const Vec3& p : bodies[i].positions) {
            at = put(at, "<vertex x=\"");
            number(static_cast<float>(p.x * k));
            at = put(at, "\" y=\"");
            number(static_cast<float>(p.y * k));
            at = put(at, "\" z=\"");
            number(static_cast<float>(p.z * k));
            at = put(at, "\"/>\n");
        }
        at = put(at, "</vertices>\n<triangles>\n");
        for (const Triangle& t : bodies[i].triangles) {
            at = put(at, "<triangle v1=\"");
            index(t[0]);
            at = put(at, "\" v2=\"");
            index(t[1]);
            at = put(at, "\" v3=\"");
            index(t[2]);
            at = put(at, "\"/>\n");
        }
        at = put(at, "</triangles>\n</mesh>\n</object>\n");
    }
    at = put(at, "</resources>\n<build>\n");
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        at = put(at, "<item objectid=\"");
        index(i + 1);
        at = put(at, "\"/>\n");
    }
    at = put(at, "</build>\n</model>\n");
    xml.size = static_cast<std::size_t>(at - xml.bytes.get());
    return xml;
}

void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xffff);
    le16(out, v >> 16);
}

// One entry of the ZIP container: where its local header starts and what the
// central directory repeats of it.
struct Entry {
    std::string_view name;
    std::uint32_t crc = 0, packed = 0, size = 0, offset = 0;
    bool deflated = false;
};

// The fields a local header and a central directory record share, from the
// version needed to extract through the length of the name.
void common(std::string& out, const Entry& e) {
    le16(out, 20);  // version 2.0: deflate
    le16(out, 0);   // no flags: sizes are in the header
    le16(out, e.deflated ? 8 : 0);
    // 1980-01-01 00:00, the earliest the format can say: the same content
    // makes the same file.
    le16(out, 0);
    le16(out, (1 << 5) | 1);
    le32(out, e.crc);
    le32(out, e.packed);
    le32(out, e.size);
    le16(out, static_cast<std::uint32_t>(e.name.size()));
}

void localHeader(std::string& out, const Entry& e) {
    le32(out, 0x04034b50);
    common(out, e);
    le16(out, 0);  // no extra field
    out += e.name;
}

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Result<std::string> threeMfOf(const std::vector<Body>& bodies, bool imperial) {
    if (bodies.empty()) return Error{kNothingToExport};
    const Buffer xml = modelXml(bodies, imperial);
    if (xml.size >= 0xffffffffu) return Error{"3MF cannot be written: the model is too large."};
    const std::unique_ptr<libdeflate_compressor, CompressorFree> deflater(
        libdeflate_alloc_compressor(1));
    if (!deflater) return Error{"3MF cannot be written: out of memory."};
    const std::size_t bound = libdeflate_deflate_compress_bound(deflater.get(), xml.size);
    Buffer packed{std::unique_ptr<char[]>(new char[bound]), 0};
    packed.size = libdeflate_deflate_compress(deflater.get(), xml.bytes.get(), xml.size,
                                              packed.bytes.get(), bound);
    if (packed.size == 0 || packed.size >= 0xfff00000u)
        return Error{"3MF cannot be written: the model could not be packed."};

    std::string out;
    out.reserve(packed.size + 2048);
    std::vector<Entry> entries;
    const auto add = [&](std::string_view name, std::string_view data, bool deflated,
                         std::uint32_t size, std::uint32_t crc) {
        Entry e;
        e.name = name;
        e.deflated = deflated;
        e.crc = crc;
        e.packed = static_cast<std::uint32_t>(data.size());
        e.size = size;
        e.offset = static_cast<std::uint32_t>(out.size());
        localHeader(out, e);
        out += data;
        entries.push_back(e);
    };
    const auto crcOf = [](std::string_view data) {
        return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    };
    add("[Content_Types].xml", kContentTypes, false, kContentTypes.size(), crcOf(kContentTypes));
    add("_rels/.rels", kRelationships, false, kRelationships.size(), crcOf(kRelationships));
    add(kModelPath, packed.view(), true, static_cast<std::uint32_t>(xml.size), crcOf(xml.view()));

    const auto directory = static_cast<std::uint32_t>(out.size());
    for (const Entry& e : entries) {
        le32(out, 0x02014b50);
        le16(out, 20);  // made by: version 2.0
        common(out, e);
        le16(out, 0);  // extra field
        le16(out, 0);  // comment
        le16(out, 0);  // disk
        le16(out, 0);  // internal attributes
        le32(out, 0);  // external attributes
        le32(out, e.offset);
        out += e.name;
    }
    const auto directorySize = static_cast<std::uint32_t>(out.size()) - directory;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le32(out, directorySize);
    le32(out, directory);
    le16(out, 0);
    return out;
}

}  // namespace tw::output
