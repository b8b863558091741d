// The matrix and frustum built-ins (registered with every data format) and
// the matrix-stack built-ins (newer-format games only), in the 3D family.
#pragma once

void Matrix_Register();
void MatrixStack_Register();
// Slot 0 of the matrix stack becomes the identity (the newer-format
// registration does it after registering; the top stays where it was).
void MatrixStack_SetBaseIdentity();
// Top 0 with the identity in slot 0 (matrix_stack_clear).
void MatrixStack_Reset();
