// Vector mask: a smooth S curve through 0, 0.5 and 1, written as alpha only.
uniform float _smooth;

varying float rampAlpha;

void main()
{
    float v = rampAlpha;
    float f = v > 0.5 ? 1.0 - 2.0 * (1.0 - v) * (1.0 - v) : 2.0 * v * v;
    gl_FragColor = vec4(0.0, 0.0, 0.0, f);
}
