// Sensor sampling: one quad over the whole result framebuffer, its corners
// passed through as they are.
void main()
{
    gl_Position = gl_Vertex;
    gl_FrontColor = vec4(0.0, 0.0, 0.0, 0.0);
}
