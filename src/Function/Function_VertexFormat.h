// The vertex format built-ins (vertex_format_begin ... vertex_format_add_custom).
#pragma once

void VertexFormat_Register();
