#pragma once
#include "viewer/viewpoint.h"

// The navigation's viewer record is the viewpoint's viewer settings: one record, one set of names.
using KxNvNavRecord = KxNvViewerSettings;
