// Vector mask: the ramp value of the vertex becomes the alpha to shape; out of
// alpha mode the ramp is turned round and halved.
uniform int _alphaMode;

varying float rampAlpha;

void main()
{
    gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;
    float s = gl_MultiTexCoord0.s;
    rampAlpha = _alphaMode == 1 ? s : (1.0 - s) * 0.5;
}
