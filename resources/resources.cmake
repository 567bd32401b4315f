# Resource bundle, icon extraction and installed data files (filled in by the resources work).
