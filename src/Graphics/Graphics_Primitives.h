// The untextured 2D shapes and the draw colour. Every shape is written
// straight into the draw batch under the white texture at the current drawing
// depth. Lines, points and outlines sit 0.01 into their pixel; filled
// rectangles, the health bar's bars and the button face reach one whole pixel
// further right and down instead.
#pragma once

#include <cstdint>

// The draw colour (0xAABBGGRR) and its alpha byte; start: opaque black.
extern uint32_t g_DrawColour;
extern uint8_t g_DrawAlpha;

void Draw_SetColour(uint32_t colour);
// The colour with its own alpha in the top byte, which becomes the draw alpha.
void Draw_SetColourAndAlpha(uint32_t colour);
void Draw_SetAlpha(float alpha);
void Draw_SetColourRGB(int first, int second, int third);
void Draw_SetColourRGBA(int first, int second, int third, float alpha);
uint32_t Draw_GetColour();
int Draw_GetRed();
int Draw_GetGreen();
int Draw_GetBlue();
float Draw_GetAlpha();
uint32_t Colour_FromBytes(int red, int green, int blue);
void Draw_ResetColour();

void Draw_InitCircleTable();
void Draw_SetCirclePrecision(int precision);
int Draw_GetCirclePrecision();
// cos and sin of 2πk / p for k = 0..p.
float Draw_CircleCos(int k);
float Draw_CircleSin(int k);

void Draw_Point(float x, float y);
void Draw_PointColour(uint32_t colour, float x, float y);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2, float width);
void Draw_Triangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3);
void Draw_TriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1, float x2, float y2,
                         float x3, float y3);
void Draw_Rectangle(bool outline, float x1, float y1, float x2, float y2);
void Draw_RectangleColour(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1, float y1,
                          float x2, float y2);
void Draw_Circle(bool outline, float x, float y, float r);
void Draw_CircleColour(uint32_t c1, uint32_t c2, bool outline, float x, float y, float r);
void Draw_Ellipse(bool outline, float x1, float y1, float x2, float y2);
void Draw_EllipseColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2);
void Draw_RoundRect(bool outline, float x1, float y1, float x2, float y2, float cornerW, float cornerH);
void Draw_RoundRectColour(uint32_t c1, uint32_t c2, bool outline, float x1, float y1, float x2, float y2,
                          float cornerW, float cornerH);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(bool up, float x1, float y1, float x2, float y2);
void Draw_Healthbar(uint32_t back, uint32_t minColour, uint32_t midColour, uint32_t maxColour, int direction,
                    bool showBack, float x1, float y1, float x2, float y2, float amount, bool showBorder);

// The primitive builder. `texture` is a texture page index, an entry id
// (TexturePageEntry_Id) or -1 for none; anything else is reported as an
// illegal texture through the error hook and draws untextured.
void Draw_PrimitiveBegin(int kind, int64_t texture);
void Draw_PrimitiveVertex(float x, float y);
void Draw_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_PrimitiveVertexTexture(float x, float y, float u, float v);
void Draw_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();
int Draw_PrimitiveCount();
