// The type buttons' pictures: one filled shape per object type, drawn with
// the even-odd rule in a 40 × 32 px box in the panel's text colour.
#pragma once

#include <gtkmm/widget.h>

#include "model/words.h"

namespace tw::gui {

/// A managed drawing of the type's pictogram.
Gtk::Widget* pictogram(model::ObjectType type);

}  // namespace tw::gui
