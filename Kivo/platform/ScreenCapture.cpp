/*
 * Defines the destructor out of line, giving the abstract class one home for its vtable.
 */
#include "Kivo/platform/ScreenCapture.h"

ScreenCapture::~ScreenCapture() = default;
