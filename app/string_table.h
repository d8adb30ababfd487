#pragma once

// The program's start-up steps; here the registration of its own texts.
class ApplicationImpl {
public:
    // The program's 361 run-time texts, registered on the first call of the process only.
    static void RegisterStrings();
};
