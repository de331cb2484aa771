// What a screen shows while it waits for its data: a centred, indefinite progress bar.
#pragma once

class QWidget;

namespace lumi {

// Named "loadingSpinner".
QWidget* makeSpinnerPage();

}  // namespace lumi
