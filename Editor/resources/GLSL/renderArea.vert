// Slice program, vertex stage: the fixed-function position, the place of the
// vertex in the output frame (0..1) for the output-side masks and overlay, and
// the source texture coordinate scaled to the part of the texture the frame
// fills.
uniform float _inputRealWidth;
uniform float _inputRealHeight;

varying vec2 framePos;

void main()
{
    gl_Position = ftransform();
    framePos = vec2(gl_Position.x / 2.0 + 0.5, gl_Position.y / 2.0 + 0.5);
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.s * _inputRealWidth,
                          gl_MultiTexCoord0.t * _inputRealHeight,
                          gl_MultiTexCoord0.p, gl_MultiTexCoord0.q);
}
