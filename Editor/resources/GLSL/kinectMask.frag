// Depth mask, written as black with the computed alpha. Passes by iteration:
// 0 or below threshold the depth band by mode, 1000 passes the alpha through,
// 888 and 889 take a nine-sample median (vertical, horizontal), any other a
// five-tap Gaussian along the direction the vertex stage chose.
uniform sampler2D inputTexture;
uniform float levelNear;
uniform float levelFar;
uniform float levelCenter;
uniform int mode;
uniform int iteration;

varying vec2 blurTaps[4];

float thresholdAlpha(float a)
{
    bool inside = levelNear < a && a < levelFar;
    if (mode == 0)
        return inside ? levelCenter : 0.0;
    if (mode == 1)
        return inside ? 0.0 : levelCenter;
    if (mode == 2)
        return inside ? levelNear + a : 0.0;
    return inside ? 0.0 : 1.0 - a;
}

#define SORT2(a, b) { float lo = min(a, b); b = max(a, b); a = lo; }

// Median of nine by a fixed exchange network; p4 ends as the median.
float median9(vec2 p, vec2 texel)
{
    float p0 = texture2D(inputTexture, p - 4.0 * texel).a;
    float p1 = texture2D(inputTexture, p - 3.0 * texel).a;
    float p2 = texture2D(inputTexture, p - 2.0 * texel).a;
    float p3 = texture2D(inputTexture, p - 1.0 * texel).a;
    float p4 = texture2D(inputTexture, p).a;
    float p5 = texture2D(inputTexture, p + 1.0 * texel).a;
    float p6 = texture2D(inputTexture, p + 2.0 * texel).a;
    float p7 = texture2D(inputTexture, p + 3.0 * texel).a;
    float p8 = texture2D(inputTexture, p + 4.0 * texel).a;
    SORT2(p1, p2) SORT2(p4, p5) SORT2(p7, p8)
    SORT2(p0, p1) SORT2(p3, p4) SORT2(p6, p7)
    SORT2(p1, p2) SORT2(p4, p5) SORT2(p7, p8)
    SORT2(p0, p3) SORT2(p5, p8) SORT2(p4, p7)
    SORT2(p3, p6) SORT2(p1, p4) SORT2(p2, p5)
    SORT2(p4, p7) SORT2(p4, p2) SORT2(p6, p4)
    SORT2(p4, p2)
    return p4;
}

void main()
{
    vec2 p = gl_TexCoord[0].st;
    float a;
    if (iteration <= 0) {
        a = thresholdAlpha(texture2D(inputTexture, p).a);
    } else if (iteration == 1000) {
        a = texture2D(inputTexture, p).a;
    } else if (iteration == 888) {
        a = median9(p, vec2(0.0, 1.0 / 480.0));
    } else if (iteration == 889) {
        a = median9(p, vec2(1.0 / 640.0, 0.0));
    } else {
        a = texture2D(inputTexture, p).a * 0.204164
            + (texture2D(inputTexture, blurTaps[0]).a + texture2D(inputTexture, blurTaps[1]).a) * 0.304005
            + (texture2D(inputTexture, blurTaps[2]).a + texture2D(inputTexture, blurTaps[3]).a) * 0.093913;
    }
    gl_FragColor = vec4(0.0, 0.0, 0.0, a);
}
