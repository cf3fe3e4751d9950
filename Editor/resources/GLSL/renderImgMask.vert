// Image mask: the unit quad placed by the mask's own transform.
uniform mat4 maskTransform;

void main()
{
    gl_Position = gl_ProjectionMatrix * gl_ModelViewMatrix * maskTransform * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
