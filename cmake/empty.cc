// Placeholder translation unit: the libraries are made of their components.
