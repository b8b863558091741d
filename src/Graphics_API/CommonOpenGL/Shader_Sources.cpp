// The GLSL texts of the built-in programs. Each program text is assembled as
// header, variant defines (USE_FOG, USE_ALPHATEST, MAX_VS_LIGHTS), prelude and
// body; the vertex prelude defines MAX_VS_LIGHTS as 8 only when no variant line
// came before it. GLSL 1.20: LOWPREC and HIGHPREC are empty precision words.
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

// These strings hold GLSL split into shared and per-program parts, so a few bodies serve many
// variants. A vertex body transforms the position, computes a fog factor and passes it on with the
// colour; the fragment body applies the alpha test and then blends in the fog. The preludes supply
// the helper functions and uniforms the bodies call on, so they must come first. Varyings must
// agree between paired bodies, and uniform and attribute names must match those looked up in
// ShaderManagerM.cpp.
const char* const kVertexHeader = "#version 120\n#define LOWPREC \n";
const char* const kFragmentHeader = "#version 120\n#define HIGHPREC \n#define LOWPREC \n";

// The matrix numbers fix the order of the array uploaded in one call. CalcFogFactor does not
// clamp: with start 100 and reciprocal 0.005, depth 200 gives 0.5 and depth 400 gives 1.5.
// DoLighting flips the normal, so a surface facing against a light's direction is lit: normal
// (0,0,-1) becomes (0,0,1), and direction (0,0,1) gives 1. Point lights have full strength inside
// their range and none from its edge outwards. Ambient is added after the vertex colour is
// multiplied in, so it is not tinted, and alpha comes from the vertex alone.
const char* const kVertexPrelude = R"GLSL(#define MATRIX_VIEW                    0
#define MATRIX_PROJECTION              1
#define MATRIX_WORLD                   2
#define MATRIX_WORLD_VIEW              3
#define MATRIX_WORLD_VIEW_PROJECTION   4
#define MATRICES_MAX                   5

uniform mat4 ts_Matrices[MATRICES_MAX];

uniform bool ts_LightingEnabled;
uniform bool ts_VS_FogEnabled;
uniform float ts_FogStart;
uniform float ts_RcpFogRange;

#ifndef MAX_VS_LIGHTS
#define MAX_VS_LIGHTS	8
#endif
#define MIRROR_WIN32_LIGHTING_EQUATION

struct LightEnv
{
	vec4 ambientcol;
	vec4 m_dirLights_dir[MAX_VS_LIGHTS];
	vec4 m_dirLights_diffusecol[MAX_VS_LIGHTS];
	vec4 m_pointLights_posrange[MAX_VS_LIGHTS];
	vec4 m_pointLights_diffusecol[MAX_VS_LIGHTS];
};

uniform LightEnv u_LightEnv;

float CalcFogFactor(vec4 pos)
{
#ifdef USE_FOG
	{
		vec4 viewpos = ts_Matrices[MATRIX_WORLD_VIEW] * pos;
		float fogfactor = ((viewpos.z - ts_FogStart) * ts_RcpFogRange);
		return fogfactor;
	}
#else // USE_FOG
	{
		return 0.0;
	}
#endif	// USE_FOG
}

vec4 DoDirLight(vec3 ws_normal, vec4 dir, vec4 diffusecol)
{
	float dotresult = dot(ws_normal, dir.xyz);
	dotresult = max(0.0, dotresult);

	return dotresult * diffusecol;
}

vec4 DoPointLight(vec3 ws_pos, vec3 ws_normal, vec4 posrange, vec4 diffusecol)
{
	vec3 diffvec = ws_pos - posrange.xyz;
	float veclen = length(diffvec);
	diffvec /= veclen;	// normalise
#ifdef MIRROR_WIN32_LIGHTING_EQUATION
	float atten = veclen < posrange.w ? 1.0 : 0.0;
#else
	float atten = clamp( (1.0 - (veclen / posrange.w)), 0.0, 1.0);
#endif
	float dotresult = dot(ws_normal, diffvec);
	dotresult = max(0.0, dotresult);

	return dotresult * atten * diffusecol;
}

vec4 DoLighting(vec4 vertexcolour, vec4 objectspacepos, vec3 objectspacenormal)
{
	{
		vec4 objectspacenormal4 = vec4(objectspacenormal, 0.0);
		vec3 ws_normal;
		ws_normal = (ts_Matrices[MATRIX_WORLD] * objectspacenormal4).xyz;
		ws_normal = -normalize(ws_normal);

		vec3 ws_pos;
		ws_pos = (ts_Matrices[MATRIX_WORLD] * objectspacepos).xyz;

		vec4 accumcol = vec4(0.0, 0.0, 0.0, 0.0);
		for(int i = 0; i < MAX_VS_LIGHTS; i++)
		{
			accumcol += DoDirLight(ws_normal, u_LightEnv.m_dirLights_dir[i], u_LightEnv.m_dirLights_diffusecol[i]);
		}

		for(int i = 0; i < MAX_VS_LIGHTS; i++)
		{
			accumcol += DoPointLight(ws_pos, ws_normal, u_LightEnv.m_pointLights_posrange[i], u_LightEnv.m_pointLights_diffusecol[i]);
		}

		accumcol *= vertexcolour;
		accumcol += u_LightEnv.ambientcol;
		accumcol = min(vec4(1.0, 1.0, 1.0, 1.0), accumcol);
		accumcol.a = vertexcolour.a;
		return accumcol;
	}
}
)GLSL";

// An alpha equal to the reference is discarded too, so only greater values pass. DoFog clamps the
// factor and leaves alpha alone: red 1.0 with fog red 0.2 and factor 0.25 gives 0.8. Without the
// defines, the first function does nothing and the second returns its input.
const char* const kFragmentPrelude = R"GLSL(uniform sampler2D ts_BaseTexture;

uniform bool ts_PS_FogEnabled;
uniform LOWPREC vec4 ts_FogColour;
uniform bool ts_AlphaTestEnabled;
uniform LOWPREC float ts_AlphaRefValue;

void DoAlphaTest(LOWPREC vec4 SrcColour)
{
#ifdef USE_ALPHATEST
	{
		if (SrcColour.a <= ts_AlphaRefValue)
		{
			discard;
		}
	}
#endif // USE_ALPHATEST
}

LOWPREC vec4 DoFog(LOWPREC vec4 SrcColour, float fogval)
{
	vec4 retCol;
#ifdef USE_FOG
	{
		retCol.rgb = mix(SrcColour.rgb, ts_FogColour.rgb, clamp(fogval, 0.0, 1.0));
		retCol.a = SrcColour.a;
	}
#else	// USE_FOG
	retCol = SrcColour;
#endif	// USE_FOG
	return retCol;
}
)GLSL";

// Serves both the textured and the unlit set. It declares no normal, so layouts that carry one can
// use it with lighting off.
const char* const kVertexBodyTextured = R"GLSL(attribute vec3 in_Position;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
	vec4 objectspacepos = vec4(in_Position, 1.0);

	float fogfactor = CalcFogFactor(objectspacepos);

	vec4 pos = ts_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;
	gl_Position = pos;
   gl_PointSize = 1.0;

	v_vColour = in_Colour;

	v_vTexcoord = in_TextureCoord;
	v_fFog = fogfactor;
}
)GLSL";

// Lighting is computed per vertex and replaces the colour passed on, so this body shares its
// fragment text with the unlit programs.
const char* const kVertexBodyLit = R"GLSL(attribute vec3 in_Position;
attribute vec3 in_Normal;
attribute vec2 in_TextureCoord;
attribute LOWPREC vec4 in_Colour;
varying vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
	vec4 objectspacepos = vec4(in_Position, 1.0);

	float fogfactor = CalcFogFactor(objectspacepos);

	vec4 pos = ts_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;
	gl_Position = pos;
   gl_PointSize = 1.0;

	v_vColour = DoLighting(in_Colour, objectspacepos, in_Normal);

	v_vTexcoord = in_TextureCoord;
	v_fFog = fogfactor;
}
)GLSL";

// Writes no texture coordinate, so it must be paired with kFragmentBodyColour, which reads none.
const char* const kVertexBodyColour = R"GLSL(attribute vec3 in_Position;
attribute LOWPREC vec4 in_Colour;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;
void main()
{
	vec4 objectspacepos = vec4(in_Position, 1.0);

	float fogfactor = CalcFogFactor(objectspacepos);

	vec4 pos = ts_Matrices[MATRIX_WORLD_VIEW_PROJECTION] * objectspacepos;
	gl_Position = pos;
   gl_PointSize = 1.0;

	v_vColour = in_Colour;

	v_fFog = fogfactor;
}
)GLSL";

// The alpha test sees the product of both alphas: vertex 0.5 and texel 0.5 are tested as 0.25.
const char* const kFragmentBodyTextured = R"GLSL(varying HIGHPREC vec2 v_vTexcoord;
varying LOWPREC vec4 v_vColour;
varying float v_fFog;

void main()
{
	LOWPREC vec4 vertColour = v_vColour;
	LOWPREC vec4 texelColour = texture2D( ts_BaseTexture, v_vTexcoord );
	LOWPREC vec4 combinedColour = vertColour * texelColour;

	DoAlphaTest(combinedColour);
	combinedColour = DoFog(combinedColour, v_fFog);

	gl_FragColor = combinedColour;
}
)GLSL";

// With no texture, the alpha test works on the interpolated vertex alpha alone.
const char* const kFragmentBodyColour = R"GLSL(varying LOWPREC vec4 v_vColour;
varying float v_fFog;

void main()
{
	LOWPREC vec4 combinedColour = v_vColour;

	DoAlphaTest(combinedColour);
	combinedColour = DoFog(combinedColour, v_fFog);

	gl_FragColor = combinedColour;
}
)GLSL";
