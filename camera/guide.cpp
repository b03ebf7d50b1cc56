// Guide outputs: four lines the guide buttons switch.
//
// Data-register bits 1..4 (connector pins 3..6), active low. The camera
// protocol uses only bit 0 of the data register and keeps bits 1..7 at 1, so
// a guide line is "on" while its bit is 0; switching an output changes the bit
// in dataShadow and writes the data register at once. The control register
// has only three free output lines (bits 1..3), and its bits 4 and 5 would
// enable the port interrupt or turn the data lines into inputs, which would
// cut the data strobe while a status exchange runs during a press.
#include "camera/camera.h"

namespace {

constexpr uint8_t kGuideUpBit = 0x02;     // D1, pin 3
constexpr uint8_t kGuideDownBit = 0x04;   // D2, pin 4
constexpr uint8_t kGuideLeftBit = 0x08;   // D3, pin 5
constexpr uint8_t kGuideRightBit = 0x10;  // D4, pin 6

}  // namespace

void SetGuideOutput(CameraLink& link, GuideOutput output, bool on) {
  uint8_t bit = 0;
  switch (output) {
    case GuideOutput::kUp:
      link.guideUp = on;
      bit = kGuideUpBit;
      break;
    case GuideOutput::kDown:
      link.guideDown = on;
      bit = kGuideDownBit;
      break;
    case GuideOutput::kLeft:
      link.guideLeft = on;
      bit = kGuideLeftBit;
      break;
    case GuideOutput::kRight:
      link.guideRight = on;
      bit = kGuideRightBit;
      break;
  }
  if (on) {
    link.dataShadow &= static_cast<uint8_t>(~bit);
  } else {
    link.dataShadow |= bit;
  }
  WriteDataRegister(link);
}
