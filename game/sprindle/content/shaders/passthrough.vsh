#version 330 core
// Sprindle's pass-through shader: positions through the engine's world-view-
// projection matrix (the fifth of kz_Matrices), colour and texture coordinates as given.
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;

uniform mat4 kz_Matrices[5];

out vec2 v_vTexcoord;
out vec4 v_vColour;

void main()
{
    gl_Position = kz_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
