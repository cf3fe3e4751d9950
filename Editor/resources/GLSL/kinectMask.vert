#extension GL_EXT_gpu_shader4 : enable
// Depth mask. The final passes (-1 without filtering, 1000 after it) place the
// mask's unit quad and may mirror it; every other pass works on the 640 x 480
// work textures and prepares the four taps of the blur along its direction:
// odd passes vertical, even passes horizontal.
uniform mat4 maskTransform;
uniform int flipX;
uniform int iteration;

varying vec2 blurTaps[4];

void main()
{
    vec4 tex = gl_MultiTexCoord0;
    if (iteration == 1000 || iteration == -1) {
        gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * maskTransform * gl_Vertex;
        if (flipX == 1)
            tex.s = 1.0 - tex.s;
    } else {
        gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex;
    }
    gl_TexCoord[0] = tex;

    vec2 step = (iteration % 2 == 0) ? vec2(1.0 / 640.0, 0.0) : vec2(0.0, 1.0 / 480.0);
    blurTaps[0] = tex.st + step * 1.407333;
    blurTaps[1] = tex.st - step * 1.407333;
    blurTaps[2] = tex.st + step * 3.294215;
    blurTaps[3] = tex.st - step * 3.294215;
}
