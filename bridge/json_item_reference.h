#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaInstanceLink;
class KxOpKernel;
class KxUJsonStream;

// One occurrence of a document's model as JSON: an array of exactly two values, the model index
// and the path text of the kernel's index paths.
class KX_API KxOpJsonItemReference {
public:
    // The occurrence named by the next value, null when it names none (no error); another form
    // sets the stream's error and gives null.
    static KxOaInstanceLink* Read(KxUJsonStream* stream, KxOpKernel* kernel);
    // Index -1 and an empty path for null or an occurrence of no model.
    static void Write(KxUJsonStream* stream, KxOpKernel* kernel, KxOaInstanceLink* link);
};
