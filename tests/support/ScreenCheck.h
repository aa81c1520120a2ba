#pragma once
// What the operator sees in a shown window, checked as a person would look at it: a visible
// label, button, tab, tree or list entry, header section or group title whose text is wider
// than its room is cut; a visible text in Latin letters is foreign to a Russian desk unless it
// is one of the names the program shows as they are (the allow list beside the check); a
// window larger than its screen cannot be seen whole.
#include <QString>
#include <QStringList>

class QWidget;

namespace lovir::test {

// Each fault as "<what> \"<text>\": <why>", in the order of the window's children.
QStringList ScreenFaults(QWidget* window);

// Fails the running test on every fault of the window and keeps a picture of the screen with
// the window on top as <folder>/<name>.png (its path printed). True when no fault was found.
bool CheckScreen(QWidget* window, const QString& folder, const QString& name);

} // namespace lovir::test
