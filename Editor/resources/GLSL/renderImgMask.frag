// Image mask: the image's alpha, cut below the threshold, shifted by the
// brightness and shaped by an S curve whose steepness follows the contrast.
uniform sampler2D inputTexture;
uniform float threshold;
uniform float bright;
uniform float contrast;

void main()
{
    float a = texture2D(inputTexture, gl_TexCoord[0].st).a;
    float f = 0.0;
    if (a >= threshold) {
        float v = clamp(a + bright, 0.0, 1.0);
        float k = 1.0 + 8.0 * contrast;
        if (v > 0.5)
            f = 1.0 - 0.5 * pow(2.0 * (1.0 - v), k);
        else
            f = 0.5 * pow(2.0 * v, k);
    }
    gl_FragColor = vec4(0.0, 0.0, 0.0, f);
}
