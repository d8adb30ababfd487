/*
 * Gives two of the record classes their virtual destructors, both defaulted.
 */
#include "scene/graph_data.h"

KxOaGraphBaseData::~KxOaGraphBaseData() = default;

KxOaGraphAttribData::~KxOaGraphAttribData() = default;
