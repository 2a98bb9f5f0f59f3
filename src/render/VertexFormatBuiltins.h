// The vertex_format_* built-ins (the vertex-format group).
#pragma once

void RegisterVertexFormatBuiltins();
// The format under construction is dropped (tests, shutdown).
void VertexFormatBuiltins_Reset();
