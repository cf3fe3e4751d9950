// Edge blend: the ramp bent to pass through the centre offset at its middle,
// with the curvature as exponent, then corrected by the blend gamma.
uniform float _gamma;
uniform float _corr;
uniform float _curvature;

void main()
{
    float v = gl_Color.a;
    float f;
    if (v > 0.5)
        f = 1.0 - (1.0 - _corr) * pow(2.0 * (1.0 - v), _curvature);
    else
        f = _corr * pow(2.0 * v, _curvature);
    gl_FragColor = vec4(gl_Color.rgb, pow(f, 1.0 / _gamma));
}
