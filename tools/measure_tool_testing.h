#pragma once
// Test helper: a measure tool whose host side is a system cursor it may move, kept in two fields.
#include "tools/measure_tool.h"

class KxTestMeasureTool : public KxOpMeasureTool {
public:
    using KxOpMeasureTool::KxOpMeasureTool;
    bool SetCursorPos(KxOpKernelToolViewer*, int32_t x, int32_t y) override {
        cursorX = x;
        cursorY = y;
        return true;
    }
    bool GetCursorPos(KxOpKernelToolViewer*, int32_t* x, int32_t* y) override {
        *x = cursorX;
        *y = cursorY;
        return true;
    }

    int32_t cursorX = 0;
    int32_t cursorY = 0;
};
