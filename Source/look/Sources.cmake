# Sources of Source/look are added here as they come.
