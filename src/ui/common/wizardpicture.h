#pragma once
// The picture on the left of the program's wizards.

#include <QPixmap>

namespace kv::ui {

// Flat colours for screens of 8 bits per pixel or fewer, shaded otherwise.
QPixmap WizardPicture(bool fewColours);

} // namespace kv::ui
