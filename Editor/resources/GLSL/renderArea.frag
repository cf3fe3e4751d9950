// Slice program, fragment stage: source or fill colour, opacity (the result is
// premultiplied), overlays and masks of both sides, then the colour controls.
uniform sampler2D inputTexture;
uniform int hasInputTexture;
uniform vec4 fillColor;

uniform sampler2D outMaskTexture;
uniform int hasOutMask;
uniform sampler2D inMaskTexture;
uniform int hasInMask;
uniform sampler2D outOverlayTexture;
uniform int hasOutOverlay;
uniform sampler2D inOverlayTexture;
uniform int hasInOverlay;

uniform float _widthInput;
uniform float _heightInput;

uniform float _gammaR;
uniform float _gammaG;
uniform float _gammaB;
uniform float _saturation;
uniform float _contrast;
uniform float _bright;
uniform float _whiteL;
uniform float _blackL;
uniform float _opacity;

varying vec2 framePos;

// Built a second time with this 0, for slices whose controls leave every
// colour as it is: a software rasteriser runs both sides of a branch, so
// only a program without the controls saves their work.
#ifndef COLOUR_CONTROLS
#define COLOUR_CONTROLS 1
#endif

// Mode 1 takes one sample; mode 2 averages four, half a texel of the render
// size apart, which softens the mask's stair steps.
float maskAlpha(sampler2D mask, int mode, vec2 p)
{
    if (mode == 1)
        return texture2D(mask, p).a;
    float dx = 0.5 / _widthInput;
    float dy = 0.5 / _heightInput;
    return (texture2D(mask, p).a
            + texture2D(mask, p + vec2(dx, 0.0)).a
            + texture2D(mask, p + vec2(dx, dy)).a
            + texture2D(mask, p + vec2(0.0, dy)).a) * 0.25;
}

vec4 overlay(vec4 c, vec4 m)
{
    return c * (1.0 - m.a) + m * m.a;
}

void main()
{
    vec2 tex = gl_TexCoord[0].st;
    vec4 c = hasInputTexture != 0 ? texture2D(inputTexture, tex) : fillColor;

    c = c * _opacity;

    if (hasInOverlay != 0)
        c = overlay(c, texture2D(inOverlayTexture, tex));
    if (hasInMask != 0)
        c = c * maskAlpha(inMaskTexture, hasInMask, tex);
    if (hasOutMask != 0)
        c = c * maskAlpha(outMaskTexture, hasOutMask, framePos);
    if (hasOutOverlay != 0)
        c = overlay(c, texture2D(outOverlayTexture, framePos));

#if COLOUR_CONTROLS
    vec3 rgb = vec3(pow(c.r, _gammaR), pow(c.g, _gammaG), pow(c.b, _gammaB));

    float l = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = vec3(l) + (rgb - vec3(l)) * _saturation;

    rgb = rgb - _contrast * (rgb - vec3(1.0)) * rgb * (rgb - vec3(0.5)) + vec3(_bright);

    float range = _whiteL - _blackL;
    if (range < 1.0)
        rgb = rgb * range + vec3(_blackL);

    gl_FragColor = vec4(rgb, c.a);
#else
    gl_FragColor = c;
#endif
}
