// The look of the 2D scene: theme colours by role, the view flags the document's
// settings turn into, and the style of every element kind. Widths and dashes
// are in hairlines (screen pixels) so lines keep their width at every zoom.
#include <cmath>

#include "views/scene_parts.h"

namespace tw::views {

namespace {

// Unpacks 0xRRGGBB by shift and mask, then scales each channel to 0..1: 0x0071b8 gives red 0,
// green 113/255 (about 0.44) and blue 184/255 (about 0.72). Alpha is separate and defaults to
// opaque.
constexpr Colour hex(unsigned v, double a = 1) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, a};
}
constexpr Colour rgba(int r, int g, int b, double a) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
}

}  // namespace

// The role's integer value is used directly as the row, so the rows must stay in the order of the
// Role enumerators, and a new role needs its row at the matching position.
Colour themeColour(Theme t, Role r) {
    // Any theme other than Light and Blueprint falls into column 2, the dark colours.
    const int i = t == Theme::Light ? 0 : t == Theme::Blueprint ? 1 : 2;
    static const Colour table[10][3] = {
        {hex(0xf8f8f8), hex(0x0071b8), hex(0x1c1c1c)},                              // screen
        {hex(0x888888), hex(0xffffff), hex(0x888888)},                              // grid
        {rgba(238, 238, 238, 0.8), rgba(0, 113, 184, 0.8), rgba(48, 48, 48, 0.8)},  // gear fill
        {rgba(118, 202, 255, 0.5), rgba(51, 141, 204, 0.85), rgba(70, 130, 170, 0.55)},  // selected
        {rgba(118, 202, 255, 0.35), rgba(51, 141, 204, 0.6), rgba(70, 130, 170, 0.35)},  // hover
        {hex(0x444444), hex(0xfefefe), hex(0xcccccc)},                                   // stroke
        {hex(0xc0392b), hex(0xffd34d), hex(0xe8664f)},                                   // accent
        {hex(0x444444), hex(0xffffff), hex(0xffffff)},                              // dimension
        {rgba(238, 238, 238, 1), hex(0x002850), hex(0x0e0e0e)},                     // belt
        {rgba(238, 238, 238, 0.2), rgba(0, 113, 184, 0.2), rgba(48, 48, 48, 0.2)},  // link
    };
    return table[static_cast<int>(r)][i];
}

// Selection changes the opacity in the light theme alone (0.4 to 0.75); the other two themes
// ignore the flag.
double beltOpacity(Theme t, bool selected) {
    switch (t) {
        case Theme::Light:
            return selected ? 0.75 : 0.4;
        case Theme::Blueprint:
            return 0.85;
        case Theme::Dark:
            return 1;
    }
    return 1;
}

// Takes the scale, grid and the left and top world edges from the frame; x0 and y1 later become
// the screen origin in worldToScreen. The device scale is not set here and keeps its default.
StageView stageView(const ViewFrame& frame, int width, int height) {
    StageView v;
    v.width = width;
    v.height = height;
    v.s = frame.pxPerUnit();
    const WorldRect r = frame.visibleWorld();
    v.x0 = r.x0;
    v.y1 = r.y1;
    v.grid = frame.grid();
    return v;
}

// Puts world (x0, y1) at the screen origin and flips y, since screen y runs downward. With s =
// 0.5, x0 = -10 and y1 = 20, k is 2 and world (0, 0) lands at (20, 40). A scale of zero or less
// falls back to k = 1 instead of dividing by it.
Affine worldToScreen(const StageView& v) {
    const double k = v.s > 0 ? 1 / v.s : 1;
    return Affine{k, 0, 0, -k, -v.x0 * k, v.y1 * k};
}

namespace {

// A device scale worth drawing at: finite and above zero, else one.
double deviceScale(const StageView& v) {
    return v.scale > 0 && std::isfinite(v.scale) ? v.scale : 1;
}

}  // namespace

Affine surfaceToDevice(const StageView& v) {
    const double k = deviceScale(v);
    return Affine{k, 0, 0, k, 0, 0};
}

double strokeWidth(double w, const StageView& v) {
    return w <= 1 ? w / deviceScale(v) : w;
}

// Starts from the default ElementStyle and sets just what a kind needs, so whatever a case leaves
// out keeps its default. Only Body reads both selected and hovered; ChainLink reads selected, and
// the other kinds look the same in either state.
ElementStyle elementStyle(const Element& el, Theme t, bool selected, bool hovered) {
    ElementStyle s;
    const Colour stroke = themeColour(t, Role::Stroke);
    switch (el.kind) {
        case ElementKind::Body:
            // Selection is tested first, so a selected body keeps its selected fill while the
            // pointer is over it.
            s.fill = themeColour(t, selected  ? Role::SelectedFill
                                    : hovered ? Role::HoverFill
                                              : Role::GearFill);
            s.stroke = stroke;
            s.join = LineJoin::Bevel;  // a hairline shows no corner shape
            break;
        case ElementKind::Hub:
            s.stroke = withAlpha(stroke, 0.75), s.width = 0.8;
            break;
        case ElementKind::GuideRef:
            s.stroke = withAlpha(stroke, 0.5), s.dash = {6, 4};
            break;
        case ElementKind::GuideBase:
            s.stroke = withAlpha(stroke, 0.3), s.dash = {2, 3};
            break;
        case ElementKind::GuideTip:
        case ElementKind::GuideRoot:
            s.stroke = withAlpha(stroke, 0.2), s.dash = {1, 3};
            break;
        case ElementKind::CentreMark:
            s.stroke = withAlpha(stroke, 0.85);
            break;
        case ElementKind::Marker:
            s.fill = stroke;
            break;
        case ElementKind::Label:
            s.stroke = stroke, s.width = 0.8, s.cap = LineCap::Square;
            break;
        case ElementKind::Curve: {
            using geometry::SegType;
            // This grey stays for tip, root and rim segments, whose cases below change nothing;
            // the working parts of the outline get their own hues.
            unsigned c = 0x9aa0a6;
            switch (el.segType) {
                case SegType::Involute:
                    c = 0x2f7de1;
                    break;
                case SegType::Trochoid:
                    c = 0xf08c1a;
                    break;
                case SegType::Flank:
                case SegType::Line:
                    c = 0x22b07d;
                    break;
                case SegType::Tip:
                case SegType::Root:
                case SegType::Rim:
                    break;
            }
            s.stroke = hex(c), s.width = 2.2, s.cap = LineCap::Round;
            break;
        }
        case ElementKind::NodeHandles:
            s.stroke = hex(0x9b6bff), s.width = 0.8;
            break;
        case ElementKind::AnchorDots:
            // The round cap matters here: it turns a stroke of next to no length into a dot as
            // wide as the stroke.
            s.stroke = stroke, s.width = 4, s.cap = LineCap::Round;
            break;
        case ElementKind::ControlDots:
            s.stroke = hex(0x9b6bff), s.width = 3.5, s.cap = LineCap::Round;
            break;
        case ElementKind::CarrierArms:
            s.stroke = withAlpha(stroke, 0.55), s.dash = {4, 3}, s.cap = LineCap::Round;
            break;
        case ElementKind::ChainLink:
            s.fill = themeColour(t, selected ? Role::SelectedLinkFill : Role::GearFill);
            s.stroke = stroke, s.width = 0.8;
            break;
        case ElementKind::BeltBand:
            s.stroke = themeColour(t, Role::Belt), s.width = 0;
            break;
        case ElementKind::BeltEdge:
            // The 2 is the total excess over the band, so an edge stroked beneath the band shows 1
            // on each side.
            s.stroke = stroke, s.width = 2;
            break;  // plus the band's width
        case ElementKind::BeltTooth:
            s.fill = themeColour(t, Role::Belt);
            break;
        case ElementKind::BeltToothEdge:
            s.stroke = stroke, s.width = 2, s.join = LineJoin::Round;
            break;
        case ElementKind::FlatStripe:
            // dashInMm makes this dash pattern a length in the model rather than on the screen, so
            // the 6 and 6 scale with the zoom, unlike the other dashes here.
            s.stroke = withAlpha(stroke, 0.35), s.width = 0, s.dash = {6, 6}, s.dashInMm = true;
            break;
        case ElementKind::PitchPath:
            s.stroke = withAlpha(themeColour(t, Role::Accent), 0.7), s.dash = {5, 4};
            break;
    }
    return s;
}

// Answers for one element from the view flags. The related argument counts only for node handles,
// anchor dots and control dots; bodies, hubs, chain and belt parts cannot be hidden by a flag.
bool hiddenBy(const Element& el, const ViewFlags& f, bool related) {
    switch (el.kind) {
        case ElementKind::GuideRef:
        case ElementKind::GuideBase:
        case ElementKind::GuideTip:
        case ElementKind::GuideRoot:
            return f.hideGuides;
        case ElementKind::Label:
            return f.hideLabels;
        case ElementKind::CentreMark:
        case ElementKind::Marker:
            return f.hideMarks;
        case ElementKind::Curve:
            return f.hideCurves;
        case ElementKind::NodeHandles:
        case ElementKind::AnchorDots:
        case ElementKind::ControlDots:
            // Both conditions must allow it: the dots show when nodes are not hidden and the
            // element is also related.
            return f.hideNodes || !related;
        case ElementKind::PitchPath:
            return f.hideLoa;
        case ElementKind::Body:
        case ElementKind::Hub:
        case ElementKind::CarrierArms:
        case ElementKind::ChainLink:
        case ElementKind::BeltBand:
        case ElementKind::BeltEdge:
        case ElementKind::BeltTooth:
        case ElementKind::BeltToothEdge:
        case ElementKind::FlatStripe:
            return false;
    }
    return false;
}

// Depends on the kind alone and knows nothing of the view flags, so a caller that wants to ignore
// hidden elements must ask hiddenBy as well.
bool hittable(ElementKind k) {
    switch (k) {
        case ElementKind::Hub:
        case ElementKind::Curve:
        case ElementKind::NodeHandles:
        case ElementKind::AnchorDots:
        case ElementKind::ControlDots:
            return false;
        case ElementKind::Body:
        case ElementKind::GuideRef:
        case ElementKind::GuideBase:
        case ElementKind::GuideTip:
        case ElementKind::GuideRoot:
        case ElementKind::CentreMark:
        case ElementKind::Marker:
        case ElementKind::Label:
        case ElementKind::CarrierArms:
        case ElementKind::ChainLink:
        case ElementKind::BeltBand:
        case ElementKind::BeltEdge:
        case ElementKind::BeltTooth:
        case ElementKind::BeltToothEdge:
        case ElementKind::FlatStripe:
        case ElementKind::PitchPath:
            return true;
    }
    return false;
}

}  // namespace tw::views
