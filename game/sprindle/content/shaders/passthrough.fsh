#version 330 core
// The texture's colour times the vertex colour, unchanged.
in vec2 v_vTexcoord;
in vec4 v_vColour;

uniform sampler2D kz_BaseTexture;

out vec4 fragColour;

void main()
{
    fragColour = v_vColour * texture(kz_BaseTexture, v_vTexcoord);
}
