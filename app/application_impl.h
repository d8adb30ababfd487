#pragma once

// The engine's and the window layer's start-up and shutdown for the program, in counted steps;
// each step writes its entry and exit lines to the engine log. TerminateApi undoes InitialiseApi.
namespace ApplicationImpl {

void InitialiseApi();
void InitialiseErrorHandling();
void InitialiseOptions();
void InitialiseResources();
void TerminateApi();

}  // namespace ApplicationImpl
