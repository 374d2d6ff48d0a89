#include "app/report.h"

#include <fmt/format.h>

#include "geometry/external_gear.h"

namespace tw::app {

using model::Json;

namespace {

struct ObjectReport {
    Json geometry = Json::object();
    std::vector<std::string> warnings;
};

ObjectReport gearReport(const model::Document& doc, const model::DesignObject& o) {
    const model::Transverse t = model::transverse(o);
    geometry::ExternalInput in;
    in.N = o.N;
    in.m = t.m;
    in.alpha = t.alpha;
    in.x = t.x;
    in.backlash = o.backlash / t.m;
    in.tol = geometry::fitTolerance(doc.settings.curveTolerance, o.module);
    const geometry::ExternalProfile p = geometry::externalProfile(in);
    ObjectReport rep;
    Json& g = rep.geometry;
    g["r"] = p.r;
    g["rb"] = p.rb;
    g["ra"] = p.ra;
    g["rf"] = p.rf;
    g["rStar"] = p.rStar;
    g["undercut"] = p.undercut;
    g["segmentsPerTooth"] = p.stats.segmentsPerTooth;
    g["totalSegments"] = p.stats.totalSegments;
    g["maxFitError"] = p.stats.maxFitError;
    g["outline"] = geometry::pathText(p.loops);
    // A fillet that only grazes the involute near the base circle is no undercut
    // worth a warning.
    if (p.undercut && p.rStar > 1.02 * p.rb)
        rep.warnings.push_back("Undercut: consider a profile shift");
    return rep;
}

ObjectReport objectReport(const model::Document& doc, const model::DesignObject& o) {
    if (o.type == "gear") return gearReport(doc, o);
    return {};
}

std::string plural(size_t n, const char* word) {
    return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

std::string valueText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return model::writeJson(v, model::JsonLayout::Compact);
}

}  // namespace

Json buildReport(const model::Document& doc, const ReportOptions&) {
    Json objects = Json::array();
    for (const auto& [id, o] : doc.objects) {
        Json entry = Json::object();
        entry["id"] = id;
        entry["type"] = o.type;
        entry["name"] = o.name;
        ObjectReport rep = objectReport(doc, o);
        entry["geometry"] = std::move(rep.geometry);
        entry["warnings"] = rep.warnings;
        objects.push_back(std::move(entry));
    }
    return Json{{"objects", std::move(objects)}};
}

std::string reportText(const Json& report) {
    std::string out;
    for (const Json& o : report.at("objects")) {
        const std::string type = o.at("type").get<std::string>();
        const std::string name = o.at("name").get<std::string>();
        out += fmt::format("#{} {}{}\n", o.at("id").get<long long>(), model::displayName(type),
                           name.empty() ? "" : " \"" + name + "\"");
        for (auto it = o.at("geometry").begin(); it != o.at("geometry").end(); ++it) {
            if (it.key() == "outline") continue;  // path text is for machines
            out += fmt::format("  {}: {}\n", it.key(), valueText(it.value()));
        }
        for (const Json& w : o.at("warnings")) out += "  warning: " + w.get<std::string>() + "\n";
    }
    return out;
}

std::string checkLine(const model::Document& doc) {
    size_t warnings = 0;
    const Json report = buildReport(doc);
    for (const Json& o : report.at("objects")) warnings += o.at("warnings").size();
    return plural(doc.objects.size(), "object") + ", " + plural(warnings, "warning");
}

}  // namespace tw::app
