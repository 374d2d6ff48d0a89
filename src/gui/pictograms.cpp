// Pictograms of the six object types. Each is one path filled even-odd, so
// the holes and gaps come out of the same shape.
#include "src/gui/pictograms.h"

#include <gtkmm/drawingarea.h>

#include <cmath>
#include <numbers>
#include <string>

namespace tw::gui {

namespace {

constexpr double kPi = std::numbers::pi;

// A toothed ring: n teeth between radii r0 (root) and r1 (tip).
void teeth(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double r0, double r1,
           int n) {
    // Four points make a tooth, in the order root, tip, tip, root. With n = 10 there are 40 points
    // 9° apart: the first tooth has its tip corners at 9° and 18° and is back at the root at 27°.
    // Giving r1 smaller than r0 turns the teeth inwards.
    for (int i = 0; i < 4 * n; ++i) {
        const double a = 2 * kPi * i / (4 * n);
        const double r = (i % 4 == 1 || i % 4 == 2) ? r1 : r0;
        const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            cr->move_to(x, y);
        else
            cr->line_to(x, y);
    }
    cr->close_path();
}

void circle(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double r) {
    // Starts a subpath of its own; without it the arc would be joined by a line to the shape drawn
    // before.
    cr->move_to(cx + r, cy);
    cr->arc(cx, cy, r, 0, 2 * kPi);
    cr->close_path();
}

void stadium(const Cairo::RefPtr<Cairo::Context>& cr, double x0, double x1, double cy, double r0,
             double r1) {
    // A band around two wheels: outer and inner outline of a belt.
    for (double r : {r0, r1}) {
        // Each pass adds one closed outline, and even-odd filling leaves only the band between the
        // two. Radii 11 and 9 give a belt 2 units thick.
        cr->move_to(x0, cy - r);
        cr->line_to(x1, cy - r);
        cr->arc(x1, cy, r, -kPi / 2, kPi / 2);
        cr->line_to(x0, cy + r);
        cr->arc(x0, cy, r, kPi / 2, 3 * kPi / 2);
        cr->close_path();
    }
}

// Only adds outlines to the current path, in a 40 by 32 box with y pointing down. The caller sets
// the fill rule and fills once at the end; filling shape by shape would close the holes.
void drawType(const Cairo::RefPtr<Cairo::Context>& cr, model::ObjectType type) {
    if (type == model::ObjectType::Gear) {
        teeth(cr, 20, 16, 11, 14, 10);
        circle(cr, 20, 16, 4);
    } else if (type == model::ObjectType::Internal) {
        circle(cr, 20, 16, 15);
        teeth(cr, 20, 16, 12, 9.5, 14);
    } else if (type == model::ObjectType::Rack) {
        cr->move_to(2, 26);
        for (int i = 0; i < 6; ++i) {
            // Teeth repeat every 6 units and are 5 wide at the foot, which leaves a flat of 1
            // between them. The last one starts at 33 and ends at 38, the right edge of the bar.
            const double x = 3 + i * 6;
            cr->line_to(x, 14);
            cr->line_to(x + 1.5, 8);
            cr->line_to(x + 3.5, 8);
            cr->line_to(x + 5, 14);
        }
        cr->line_to(38, 14);
        cr->line_to(38, 26);
        cr->close_path();
    } else if (type == model::ObjectType::Planetary) {
        circle(cr, 20, 16, 15.5);
        circle(cr, 20, 16, 13);
        teeth(cr, 20, 16, 4, 5.5, 8);
        for (int i = 0; i < 3; ++i) {
            // The first planet is at the top, as -90° points up here: its centre is (20, 7). Its
            // tips reach 9 + 3.6 = 12.6 from the middle, just inside the ring's inner edge at 13.
            const double a = -kPi / 2 + 2 * kPi * i / 3;
            teeth(cr, 20 + 9 * std::cos(a), 16 + 9 * std::sin(a), 2.6, 3.6, 6);
        }
    } else if (type == model::ObjectType::Chain) {
        teeth(cr, 11, 16, 7, 9, 9);
        teeth(cr, 31, 16, 5, 6.5, 7);
        for (int i = 0; i < 4; ++i) circle(cr, 13 + i * 5, 4, 1.4);
        for (int i = 0; i < 4; ++i) circle(cr, 13 + i * 5, 28, 1.4);
    } else if (type == model::ObjectType::Belt) {
        stadium(cr, 11, 30, 16, 11, 9);
        circle(cr, 11, 16, 7);
        circle(cr, 30, 16, 5);
    }
}

}  // namespace

Gtk::Widget* pictogram(model::ObjectType type) {
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    area->set_size_request(40, 32);
    area->get_style_context()->add_class("pictogram");
    area->signal_draw().connect([area, type](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Looked up at each draw, so a new theme or widget state shows at the next redraw without
        // rebuilding the widget.
        const Gdk::RGBA colour = area->get_style_context()->get_color(area->get_state_flags());
        cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(),
                            colour.get_alpha());
        cr->set_fill_rule(Cairo::FILL_RULE_EVEN_ODD);
        // Centres the box in whatever space was allotted: a width of 60 shifts it right by 10.
        cr->translate((area->get_allocated_width() - 40) / 2.0,
                      (area->get_allocated_height() - 32) / 2.0);
        drawType(cr, type);
        cr->fill();
        return true;
    });
    return area;
}

}  // namespace tw::gui
