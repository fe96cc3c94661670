#pragma once

#include <QString>

namespace korvana::Fonts {

// The layouts were drawn for "MS Sans Serif", Tahoma, Arial and Times New Roman. Liberation
// Sans and Serif stand in for Arial and Times New Roman through fontconfig; Tahoma comes from
// a folder fontconfig does not scan and is loaded here, and stands in for "MS Sans Serif",
// whose own file is a bitmap font. Called once by the application object.
void install();

// Where Tahoma is looked for.
QString tahomaFolder();

}  // namespace korvana::Fonts
